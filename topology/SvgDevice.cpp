/*
 * Holds one topology picture as an editable SVG document and turns it into what the scene paints.
 * loadFile() takes a private copy from the cache or builds an empty frame, the setElement calls
 * change only that document, and refresh() has to follow before an edit shows. A picture with a
 * lamp timer toggles its blinking on a left press. Mouse and hover events go out as signals, most
 * of the reaction being left to the receivers.
 */
#include "topology/SvgDevice.h"

#include "model/Slave.h"
#include "topology/SvgCache.h"

#include <QDebug>
#include <QFile>
#include <QGraphicsSceneMouseEvent>
#include <QMutex>
#include <QSet>
#include <QSvgRenderer>
#include <QTimer>

// --- FileXml ---------------------------------------------------------------------------------

void FileXml::setAttributeByTag(const QDomElement &root, const QString &tag, const QString &attribute,
                                const QString &value)
{
    // Searches the descendants of `root`; the attributes of `root` itself stay as they are.
    const QDomNodeList nodes = root.elementsByTagName(tag);
    for (int i = 0; i < nodes.size(); ++i)
        nodes.at(i).toElement().setAttribute(attribute, value);
}

QDomElement FileXml::findById(const QDomElement &root, const QString &tag, const QString &idAttribute,
                              const QString &idValue)
{
    const QDomNodeList nodes = root.elementsByTagName(tag);
    for (int i = 0; i < nodes.size(); ++i) {
        QDomElement e = nodes.at(i).toElement();
        if (e.attribute(idAttribute) == idValue)
            return e;
    }
    return QDomElement();
}

void FileXml::setAttributeById(const QDomElement &root, const QString &tag, const QString &idAttribute,
                               const QString &idValue, const QString &attribute, const QString &value)
{
    QDomElement e = findById(root, tag, idAttribute, idValue);
    if (!e.isNull())
        e.setAttribute(attribute, value);
}

void FileXml::setTextById(const QDomElement &root, const QString &tag, const QString &idAttribute,
                          const QString &idValue, const QString &text)
{
    QDomElement e = findById(root, tag, idAttribute, idValue);
    if (e.isNull())
        return;
    // The first child takes the new value and later children stay, so this suits labels that hold
    // one plain text node.
    QDomNode first = e.firstChild();
    if (first.isNull())
        e.appendChild(e.ownerDocument().createTextNode(text)); // an empty label still takes its text
    else
        first.setNodeValue(text);
}

// --- SvgDevice -------------------------------------------------------------------------------

SvgDevice::SvgDevice(QGraphicsItem *parent) : QGraphicsSvgItem(parent)
{
    setAcceptHoverEvents(true);
    setAcceptDrops(true);
}

SvgDevice::~SvgDevice()
{
    if (m_lampTimer)
        m_lampTimer->stop();
    qDebug() << "delete" << this;
}

void SvgDevice::usePlaceholder(const QString &path, const char *why)
{
    // One line per picture path: a bus of 128 modules with one broken file would flood the log.
    static QMutex mutex;
    static QSet<QString> logged;
    {
        QMutexLocker lock(&mutex);
        if (!logged.contains(path)) {
            logged.insert(path);
            qWarning() << "topology picture" << why << "- drawn as an empty frame:" << path;
        }
    }
    // At least 1 by 1, so the viewBox is never empty. For the default 76 by 206 the frame is 75 by
    // 205 at offset 0.5, which keeps its stroke of width 1 wholly inside the picture.
    const int w = qMax(1, int(m_fallbackSize.width()));
    const int h = qMax(1, int(m_fallbackSize.height()));
    QString svg = QStringLiteral("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"%1\" height=\"%2\" "
                                 "viewBox=\"0 0 %1 %2\"><rect x=\"0.5\" y=\"0.5\" width=\"%3\" height=\"%4\" "
                                 "fill=\"none\" stroke=\"#98A2B3\" stroke-width=\"1\"/>")
                      .arg(w)
                      .arg(h)
                      .arg(w - 1)
                      .arg(h - 1);
    // The ids `name` and `number` let setElementText() label the frame like a real picture. At 76
    // by 206 both texts are centred on x 38, the name at y 182 and the number at y 198.
    if (h >= 40) // room for the labels a module picture carries
        svg += QStringLiteral("<text id=\"name\" x=\"%1\" y=\"%2\" font-size=\"9\" text-anchor=\"middle\" "
                              "fill=\"#344054\">X</text><text id=\"number\" x=\"%1\" y=\"%3\" font-size=\"14\" "
                              "text-anchor=\"middle\" fill=\"#344054\">0</text>")
                   .arg(w / 2)
                   .arg(h - 24)
                   .arg(h - 8);
    svg += QStringLiteral("</svg>");
    m_document.setContent(svg);
    m_root = m_document.documentElement();
    m_placeholder = true;
    // Without a path, refresh() skips the comparison with the cached file and gives the frame a
    // renderer of its own.
    m_path.clear();
}

bool SvgDevice::loadFile(const QString &path)
{
    // Read and parsed once per file for the whole drawing; each picture edits its own copy.
    const SvgCache::File &file = SvgCache::file(path);
    switch (file.state) {
    case SvgCache::File::Missing:
        usePlaceholder(path, "missing");
        return false;
    case SvgCache::File::Unreadable:
        usePlaceholder(path, "unreadable");
        return true;
    case SvgCache::File::Malformed:
        usePlaceholder(path, "malformed");
        return true;
    case SvgCache::File::Parsed:
        break;
    }
    // QDom documents share their nodes when copied, so a plain assignment would let the edits of
    // one picture reach the cache and every other picture of the file. The deep clone prevents
    // that.
    m_document = file.document.cloneNode(true).toDocument();
    // Must be taken again after each change of document: the old element still belongs to the
    // previous tree.
    m_root = m_document.documentElement();
    m_placeholder = false;
    m_path = path;
    return true;
}

// Makes the document visible. It serialises the whole document each time, so callers should make
// all their edits first and refresh once.
void SvgDevice::refresh()
{
    const QByteArray text = m_document.toByteArray(1);
    // A picture that shows its file unedited (the adapter, a dark lamp) shares the file's renderer.
    if (!m_path.isEmpty() && text == SvgCache::file(m_path).pristine) {
        setSharedRenderer(SvgCache::rendererForPristine(m_path));
    } else {
        // Made at the first edited state and reused for later ones, so a blinking lamp does not
        // create a renderer per tick.
        if (!m_renderer)
            m_renderer = new QSvgRenderer(this);
        m_renderer->load(text);
        setSharedRenderer(m_renderer);
    }
    update();
}

void SvgDevice::setElementText(const QString &tag, const QString &id, const QString &text)
{
    FileXml::setTextById(m_root, tag, QStringLiteral("id"), id, text);
}

void SvgDevice::setElementAttribute(const QString &tag, const QString &idAttribute, const QString &idValue,
                                    const QString &attribute, const QString &value)
{
    FileXml::setAttributeById(m_root, tag, idAttribute, idValue, attribute, value);
}

// A picture can blink only after this call, because a press without a timer ends early. Calling it
// again changes nothing, which keeps the timeout connected once.
void SvgDevice::initLampTimer()
{
    if (m_lampTimer)
        return;
    m_lampTimer = new QTimer(this);
    connect(m_lampTimer, &QTimer::timeout, this, &SvgDevice::onUpdateLampStatus);
}

bool SvgDevice::isLampTimerActive() const
{
    return m_lampTimer && m_lampTimer->isActive();
}

bool SvgDevice::moduleForced() const
{
    // Word 6 carries the adapter's force value too, so this covers a forced adapter.
    return slave && slave->isForced();
}

void SvgDevice::paintLamp(const char *colour)
{
    FileXml::setAttributeByTag(m_root, QStringLiteral("path"), QStringLiteral("fill"), QLatin1String(colour));
}

// One blink step, where m_phase tells whether the lamp is red now. The first tick paints red and
// sends sigClickLamp(true), the second paints grey and sends nothing, so at 500 ms per tick the
// request repeats every 1000 ms.
void SvgDevice::onUpdateLampStatus()
{
    // Force mode owns the bus outputs: a lamp that was blinking when it began goes out and asks
    // for nothing more.
    if (moduleForced() || !slave) {
        onCloseLamp();
        return;
    }
    if (m_phase) {
        paintLamp(lampGrey);
    } else {
        paintLamp(lampRed);
        emit sigClickLamp(true);
    }
    m_phase = !m_phase;
    refresh();
}

// Returns the lamp to rest: timer off, grey, next blink starting with red. It sends no signal, so
// a caller that wants the module told must emit sigClickLamp(false) itself, as mousePressEvent()
// does.
void SvgDevice::onCloseLamp()
{
    if (m_lampTimer)
        m_lampTimer->stop();
    paintLamp(lampGrey);
    m_phase = false;
    m_blinking = false;
    refresh();
}

// The three drag and drop handlers just log; a drop leaves the picture unchanged.
void SvgDevice::dragEnterEvent(QGraphicsSceneDragDropEvent *event)
{
    Q_UNUSED(event)
    qDebug() << "SvgDevice::dragEnterEvent";
}

void SvgDevice::dragMoveEvent(QGraphicsSceneDragDropEvent *event)
{
    Q_UNUSED(event)
    qDebug() << "SvgDevice::dragMoveEvent";
}

void SvgDevice::dropEvent(QGraphicsSceneDragDropEvent *event)
{
    Q_UNUSED(event)
    qDebug() << "SvgDevice::dropEvent";
}

void SvgDevice::hoverEnterEvent(QGraphicsSceneHoverEvent *event)
{
    Q_UNUSED(event)
    emit sigHoverEnterEvent(true);
}

void SvgDevice::hoverLeaveEvent(QGraphicsSceneHoverEvent *event)
{
    Q_UNUSED(event)
    emit sigHoverEnterEvent(false);
}

void SvgDevice::mouseMoveEvent(QGraphicsSceneMouseEvent *event)
{
    event->accept();
    qDebug() << "------mouseMoveEvent";
}

void SvgDevice::mouseReleaseEvent(QGraphicsSceneMouseEvent *event)
{
    event->accept();
}

void SvgDevice::mousePressEvent(QGraphicsSceneMouseEvent *event)
{
    // Accepting the press makes this item the mouse grabber, so the release and a double-click
    // that follow are delivered here too.
    event->accept();
    // Sent before the checks below, so selection also works with other buttons, on pictures
    // without a module and while the module is forced.
    emit sigClickEvent(mac);
    if (!slave || event->button() != Qt::LeftButton || event->type() == QEvent::GraphicsSceneMouseDoubleClick
        || moduleForced())
        return;
    if (!m_lampTimer)
        return;
    // A press during blinking sends the off request and rests the lamp. Otherwise the on request
    // goes out at once, while the red colour waits for the first timer tick.
    if (m_blinking) {
        emit sigClickLamp(false);
        onCloseLamp();
        m_blinking = false;
    } else {
        // The interval is read here, so a changed value takes effect with the next start.
        m_lampTimer->start(m_lampIntervalMs);
        emit sigClickLamp(true);
        m_blinking = true;
    }
}

void SvgDevice::mouseDoubleClickEvent(QGraphicsSceneMouseEvent *event)
{
    event->accept();
    // The bytes may carry zero padding; the text ends at the first zero, so "A1" followed by two
    // zero bytes is sent as "A1". Without a zero the whole array is used.
    const int end = mac.indexOf('\0');
    emit sigDoubleClickEvent(QString::fromLatin1(end < 0 ? mac : mac.left(end)));
    qDebug() << this << "mouseDoubleClickEvent";
}
