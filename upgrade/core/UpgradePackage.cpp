/*
 * Checks an upgrade file and cuts it into equal blocks for the upgrade worker. A path is read
 * under a size limit and passed on as bytes; the header CRC is verified first, then the body
 * length, then the body CRC. Blocks are dropped at the start of each check and stored only after
 * the last test passes, so a refused file leaves none behind. The CRC table is filled in the
 * constructor and shared by both CRC checks.
 */
#include "upgrade/core/UpgradePackage.h"

#include <QDebug>
#include <QFile>
#include <QStringList>
#include <QtEndian>

#include <algorithm>

namespace {
// Does no bounds check: the caller must make sure that four bytes exist at offset, as parse() does
// with its size test.
quint32 readLe32(const QByteArray &bytes, int offset)
{
    return qFromLittleEndian<quint32>(bytes.constData() + offset);
}

// The text ends at the first zero byte, or fills the whole field if there is none: "ABC" followed
// by zeros gives "ABC".
QString latin1Field(const QByteArray &bytes, int offset, int size)
{
    const QByteArray field = bytes.mid(offset, size);
    const int end = field.indexOf('\0');
    return QString::fromLatin1(end < 0 ? field : field.left(end));
}

// Mirrors the bit order, so bit 0 becomes bit 31: 0x00000003 turns into 0xC0000000.
uint reflect32(uint value)
{
    uint result = 0;
    for (int bit = 0; bit < 32; ++bit) {
        result = (result << 1) | (value & 1u);
        value >>= 1;
    }
    return result;
}
} // namespace

UpgradePackageHeader UpgradePackageHeader::parse(const QByteArray &header)
{
    UpgradePackageHeader h;
    // Input shorter than a header yields the default header instead of reading past the end.
    if (header.size() < Size)
        return h;
    h.category = latin1Field(header, CategoryOffset, CategorySize);
    h.nameAndVersion = latin1Field(header, NameVersionOffset, NameVersionSize);
    h.version = versionOf(h.nameAndVersion);
    h.bodyCrc = readLe32(header, BodyCrcOffset);
    h.bodyLength = readLe32(header, BodyLengthOffset);
    h.headerCrc = readLe32(header, HeaderCrcOffset);
    return h;
}

// Takes the second space-separated word: "Name 1.2.3 x" gives "1.2.3". Without a space the result
// is empty, and so it is with two spaces in a row, because split() keeps the empty word between
// them.
QString UpgradePackageHeader::versionOf(const QString &nameAndVersion)
{
    const QStringList words = nameAndVersion.split(QLatin1Char(' '));
    return words.size() > 1 ? words.at(1) : QString();
}

UpgradePackage::UpgradePackage()
{
    initCrc32Table(Crc32Polynomial);
}

void UpgradePackage::initCrc32Table(uint polynomial)
{
    const uint reflected = reflect32(polynomial);
    for (uint i = 0; i < 256; ++i) {
        uint b = i;
        // Each step shifts out one low bit. Entry 128 becomes 1 after seven shifts, and the eighth
        // turns it into the reflected polynomial itself.
        for (int k = 0; k < 8; ++k)
            b = (b & 1u) ? (b >> 1) ^ reflected : b >> 1;
        m_crcTable[i] = b;
    }
}

// Works on the raw running value, without the initial value or the final inversion, so a body can
// be fed in several pieces. crc32() adds both for data that is in one piece.
uint UpgradePackage::crcUpdate(uint crc, const uchar *data, qint64 length) const
{
    for (qint64 i = 0; i < length; ++i)
        crc = (crc >> 8) ^ m_crcTable[(crc ^ data[i]) & 0xFFu];
    return crc;
}

uint UpgradePackage::crc32(const uchar *data, int length) const
{
    return ~crcUpdate(0xFFFFFFFFu, data, std::max(0, length));
}

void UpgradePackage::clearBlocks()
{
    m_blocks.clear();
}

UpgradePackage::Check UpgradePackage::checkPackage(const QString &path)
{
    clearBlocks();
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        qWarning() << "upgrade package: cannot open" << path << file.errorString();
        return Check::OpenFailed;
    }
    if (file.size() > MaxFileSize) {
        qWarning() << "upgrade package: file too large" << path << file.size();
        return Check::TooLarge;
    }
    // Read one byte past the limit so a file that grows while it is read is refused too.
    const QByteArray data = file.read(MaxFileSize + 1);
    // A failed read gives an empty array, which passes here and is then refused as TooShort.
    if (data.size() > MaxFileSize) {
        qWarning() << "upgrade package: file too large" << path;
        return Check::TooLarge;
    }
    return checkPackageData(data);
}

UpgradePackage::Check UpgradePackage::checkPackageData(const QByteArray &file)
{
    clearBlocks();
    if (file.size() > MaxFileSize)
        return Check::TooLarge;
    if (file.size() < UpgradePackageHeader::Size)
        return Check::TooShort;

    const auto *bytes = reinterpret_cast<const uchar *>(file.constData());
    const UpgradePackageHeader header = UpgradePackageHeader::parse(file);
    // The CRC covers the bytes in front of its own field. Checking it first means a damaged length
    // field is normally caught before the length is used.
    if (crc32(bytes, UpgradePackageHeader::HeaderCrcOffset) != header.headerCrc)
        return Check::HeaderCrcMismatch;

    const qint64 bodySize = file.size() - UpgradePackageHeader::Size;
    const qint64 length = header.bodyLength;
    if (bodySize < length) {
        qWarning() << "upgrade package: body of" << bodySize << "bytes is shorter than its length field" << length;
        return Check::BodyShorterThanLength;
    }

    // Every full piece before the last is fed whole; the length only trims the last piece.
    uint crc = 0xFFFFFFFFu;
    qint64 fed = 0;
    for (qint64 offset = 0; offset < bodySize; offset += BodyPieceSize) {
        const qint64 remaining = bodySize - offset;
        qint64 n = BodyPieceSize;
        // Take a piece size P and a body of 2P + 10 bytes. With a length of 2P + 4 the last piece
        // feeds 4 bytes. With a length of P the first two pieces are still fed whole, and the last
        // feeds max(0, P - 2P) = 0.
        if (remaining <= BodyPieceSize)
            n = std::min(remaining, std::max<qint64>(0, length - fed));
        crc = crcUpdate(crc, bytes + UpgradePackageHeader::Size + offset, n);
        fed += n;
    }
    if (~crc != header.bodyCrc)
        return Check::BodyCrcMismatch;

    // The blocks are cut from the whole file, header included, not from the body alone.
    m_blocks = cutIntoBlocks(file);
    m_category = header.category;
    m_version = header.version;
    m_fileSize = file.size();
    return Check::Accepted;
}

QList<QByteArray> UpgradePackage::cutIntoBlocks(const QByteArray &file)
{
    QList<QByteArray> blocks;
    for (int offset = 0; offset < file.size(); offset += BlockSize) {
        QByteArray block = file.mid(offset, BlockSize);
        // A file of BlockSize + 10 bytes gives two blocks, the second holding 10 file bytes and
        // then 0xFF up to full size. An exact multiple gets no padding.
        if (block.size() < BlockSize)
            block.append(QByteArray(BlockSize - block.size(), char(0xFF)));
        blocks.append(block);
    }
    return blocks;
}

const char *UpgradePackage::checkName(Check check)
{
    switch (check) {
    case Check::Accepted: return "accepted";
    case Check::OpenFailed: return "cannot be opened";
    case Check::TooLarge: return "too large";
    case Check::TooShort: return "shorter than the header";
    case Check::HeaderCrcMismatch: return "header CRC-32 mismatch";
    case Check::BodyShorterThanLength: return "body shorter than its length field";
    case Check::BodyCrcMismatch: return "body CRC-32 mismatch";
    }
    // Reached only for a value outside the enumerators listed above.
    return "unknown";
}
