#ifndef QFRAMEDTEXTATTRIBUTE_H
#define QFRAMEDTEXTATTRIBUTE_H

#include <QList>
#include <QObject>
#include <QTextCursor>
#include <QTextFormat>
#include <QTextObjectInterface>

class QPlainTextEdit;
class QSyntaxStyle;

// Occurrence frames: a thin rounded outline around a stretch of text.
//
// A frame is kept beside the document (a cursor on the framed stretch and the
// text it held when framed), never inside it, so framing changes neither the
// text, nor the modified flag, nor the undo history; the editor paints the
// frames over its viewport. The text-object handler of type 101 stays for
// object characters of that type that a document may carry.
class QFramedTextAttribute : public QObject, public QTextObjectInterface
{
    Q_OBJECT
    Q_INTERFACES(QTextObjectInterface)
public:
    enum Property { FramedTextProperty = 1 };

    explicit QFramedTextAttribute(QObject* parent = nullptr);

    static int objectType();

    void setSyntaxStyle(QSyntaxStyle* style);
    QSyntaxStyle* syntaxStyle() const;

    QSizeF intrinsicSize(QTextDocument* document, int positionInDocument,
                         const QTextFormat& format) override;
    void drawObject(QPainter* painter, const QRectF& rect, QTextDocument* document,
                    int positionInDocument, const QTextFormat& format) override;

    // Frames the cursor's selection.
    void frameSelection(QTextCursor cursor);
    // Removes every frame of the cursor's document.
    void clearFrames(QTextCursor cursor);

    // Frames of a document, in the order they were made.
    int frameCount(const QTextDocument* document) const;
    QList<QTextCursor> frames(const QTextDocument* document) const;
    // Paints the frames of the editor's document that lie in its viewport.
    void paintFrames(QPainter* painter, QPlainTextEdit* editor) const;

private:
    struct Frame
    {
        QTextCursor cursor; // anchored at the framed text; follows edits
        QString text;       // the text when framed: gives the outline's width
    };
    void drawOutline(QPainter* painter, qreal x, qreal baseline, const QFont& font,
                     const QString& text) const;

    QSyntaxStyle* style;
    QList<Frame> m_frames;
};

#endif // QFRAMEDTEXTATTRIBUTE_H
