#pragma once
#include <QByteArray>
#include <QDomDocument>
#include <QDomElement>
#include <QGraphicsSvgItem>
#include <QPointer>
#include <QSizeF>
#include <QString>

class QSvgRenderer;
class QTimer;
class Slave;

// The three DOM edits the drawing makes on its pictures.
class FileXml : public QObject
{
    Q_OBJECT
public:
    FileXml() = delete;
    static void setAttributeByTag(const QDomElement &root, const QString &tag, const QString &attribute,
                                  const QString &value);
    // The first element with `tag` below `root`, in document order, whose `idAttribute` equals
    // `idValue` (a missing attribute reads as empty); null when none matches.
    static QDomElement findById(const QDomElement &root, const QString &tag, const QString &idAttribute,
                                const QString &idValue);
    static void setAttributeById(const QDomElement &root, const QString &tag, const QString &idAttribute,
                                 const QString &idValue, const QString &attribute, const QString &value);
    static void setTextById(const QDomElement &root, const QString &tag, const QString &idAttribute,
                            const QString &idValue, const QString &text);
};

// A picture of the topology drawing kept as an editable SVG document: the adapter, the capacity
// indicator, a module, or a module's locate lamp.
class SvgDevice : public QGraphicsSvgItem
{
    Q_OBJECT
public:
    static constexpr int lampIntervalMs = 500;
    static constexpr const char *lampGrey = "#666666";
    static constexpr const char *lampRed = "#e53935";

    explicit SvgDevice(QGraphicsItem *parent = nullptr);
    ~SvgDevice() override;

    // The module shown; null for the adapter picture and the capacity indicator. Held guarded:
    // a picture whose module is gone acts like one without a module.
    QPointer<Slave> slave;
    QByteArray mac;

    // True when the file exists. A missing, unreadable or malformed file leaves an empty frame of
    // the fallback size, so the drawing keeps its shape; it is logged once per path.
    bool loadFile(const QString &path);
    void setFallbackSize(const QSizeF &size) { m_fallbackSize = size; }
    void refresh();
    void setElementText(const QString &tag, const QString &id, const QString &text);
    void setElementAttribute(const QString &tag, const QString &idAttribute, const QString &idValue,
                             const QString &attribute, const QString &value);
    void initLampTimer();
    // Tests shorten the blink.
    void setLampInterval(int ms) { m_lampIntervalMs = ms; }

    const QDomDocument &document() const { return m_document; }
    bool isBlinking() const { return m_blinking; }
    bool isRedPhase() const { return m_phase; }
    bool isLampTimerActive() const;
    bool isPlaceholder() const { return m_placeholder; }
    const QString &path() const { return m_path; }

signals:
    void sigDoubleClickEvent(QString mac);
    void sigClickEvent(QByteArray mac);
    void sigClickLamp(bool on);
    void sigHoverEnterEvent(bool entered);

public slots:
    void onUpdateLampStatus();
    void onCloseLamp();

protected:
    void dragEnterEvent(QGraphicsSceneDragDropEvent *event) override;
    void dragMoveEvent(QGraphicsSceneDragDropEvent *event) override;
    void dropEvent(QGraphicsSceneDragDropEvent *event) override;
    void hoverEnterEvent(QGraphicsSceneHoverEvent *event) override;
    void hoverLeaveEvent(QGraphicsSceneHoverEvent *event) override;
    void mouseMoveEvent(QGraphicsSceneMouseEvent *event) override;
    void mouseReleaseEvent(QGraphicsSceneMouseEvent *event) override;
    void mousePressEvent(QGraphicsSceneMouseEvent *event) override;
    void mouseDoubleClickEvent(QGraphicsSceneMouseEvent *event) override;

private:
    bool moduleForced() const;
    void paintLamp(const char *colour);
    void usePlaceholder(const QString &path, const char *why);

    QDomDocument m_document;
    QDomElement m_root;
    QString m_path; // the file the document was read from; empty for a placeholder
    QSvgRenderer *m_renderer = nullptr; // made when the picture shows an edited document
    QTimer *m_lampTimer = nullptr;
    bool m_blinking = false;
    bool m_phase = false;
    bool m_placeholder = false;
    int m_lampIntervalMs = lampIntervalMs;
    QSizeF m_fallbackSize{76, 206};
};
