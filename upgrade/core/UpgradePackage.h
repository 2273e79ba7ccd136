#pragma once
#include <QByteArray>
#include <QList>
#include <QString>

#include <array>

// The 96-byte header of a firmware package (*.qpk). Only the fields the tool uses are decoded;
// numbers are unsigned 32-bit little-endian, texts Latin-1 up to the first zero byte of their field.
struct UpgradePackageHeader
{
    static constexpr int Size = 96;
    static constexpr int CategoryOffset = 12;
    static constexpr int CategorySize = 16;
    static constexpr int NameVersionOffset = 28;
    static constexpr int NameVersionSize = 24;
    static constexpr int BodyCrcOffset = 76;
    static constexpr int BodyLengthOffset = 88;
    static constexpr int HeaderCrcOffset = 92;

    QString category;
    QString nameAndVersion;
    QString version;
    quint32 bodyCrc = 0;
    // Body bytes the body CRC covers in the last 4096-byte piece.
    quint32 bodyLength = 0;
    quint32 headerCrc = 0;

    // header must hold at least Size bytes.
    static UpgradePackageHeader parse(const QByteArray &header);
    // The second blank-separated word (empty words kept), or empty when there is none.
    static QString versionOf(const QString &nameAndVersion);
};

// A firmware package as the upgrade sends it: checked, then cut into 1024-byte blocks.
//
// The check is two CRC-32 values over the header and the body. It catches a damaged or truncated
// file; it is an integrity check only and proves nothing about who built the package.
class UpgradePackage
{
public:
    enum class Check {
        Accepted,
        OpenFailed,
        TooLarge,
        TooShort,
        HeaderCrcMismatch,
        BodyShorterThanLength,
        BodyCrcMismatch,
    };

    static constexpr uint Crc32Polynomial = 0x04C11DB7;
    static constexpr int BlockSize = 1024;
    static constexpr int BodyPieceSize = 4096;
    // Far above any adapter firmware; keeps a wrong choice from being read into memory whole.
    static constexpr qint64 MaxFileSize = 16 * 1024 * 1024;

    UpgradePackage();

    // Table-driven CRC-32, reflected: the table is built from the bit-reversed polynomial.
    void initCrc32Table(uint polynomial);
    uint crc32(const uchar *data, int length) const;
    const std::array<uint, 256> &crcTable() const { return m_crcTable; }

    // Reads the file once and checks it; the blocks come from the very bytes that were checked.
    // Any previously loaded blocks are dropped first. Category and version change only when the
    // package is accepted.
    Check checkPackage(const QString &path);
    Check checkPackageData(const QByteArray &file);
    // Drops the loaded blocks; category and version stay as last accepted.
    void clearBlocks();

    bool isLoaded() const { return !m_blocks.isEmpty(); }
    const QList<QByteArray> &packageBlocks() const { return m_blocks; }
    int packageTotalBytes() const { return m_blocks.size() * BlockSize; }
    QString packageCategory() const { return m_category; }
    QString packageVersion() const { return m_version; }
    qint64 packageFileSize() const { return m_fileSize; }

    // The whole file in consecutive blocks, the last one filled up with 0xFF.
    static QList<QByteArray> cutIntoBlocks(const QByteArray &file);
    static const char *checkName(Check check);

private:
    uint crcUpdate(uint crc, const uchar *data, qint64 length) const;
    std::array<uint, 256> m_crcTable{};
    QList<QByteArray> m_blocks;
    QString m_category;
    QString m_version;
    qint64 m_fileSize = 0;
};
