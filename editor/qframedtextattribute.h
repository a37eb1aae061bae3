#ifndef QFRAMEDTEXTATTRIBUTE_H
#define QFRAMEDTEXTATTRIBUTE_H

#include <QList>
#include <QVector>
#include <QObject>
#include <QTextCursor>
#include <QTextFormat>
#include <QTextObjectInterface>

class QPlainTextEdit;
class QSyntaxStyle;

// Occurrence frames: a thin rounded outline around a stretch of text.
//
// A frame is kept beside the document (the framed stretch, moved along with
// the document's edits, and the text it held when framed), never inside it,
// so framing changes neither the text, nor the modified flag, nor the undo
// history; the editor paints the frames over its viewport. The text-object handler of type 101 stays for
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
    // Frames a stretch of the document given by position and length.
    void frameRange(QTextDocument* document, int start, int length, const QString& text);
    // Removes every frame of the cursor's document.
    void clearFrames(QTextCursor cursor);

    // Frames of a document, in the order they were made.
    int frameCount(const QTextDocument* document) const;
    QList<QTextCursor> frames(const QTextDocument* document) const;
    // Paints the frames of the editor's document that lie in the blocks from
    // firstBlock to lastBlock (the ones in its viewport).
    void paintFrames(QPainter* painter, QPlainTextEdit* editor, int firstBlock, int lastBlock) const;

private:
    struct Frame
    {
        int start;    // the framed stretch, moved along with edits
        int end;
        QString text; // the text when framed: gives the outline's width
    };
    void followEdit(int position, int removed, int added);
    void drawOutline(QPainter* painter, qreal x, qreal baseline, const QFont& font,
                     const QString& text) const;

    QSyntaxStyle* style;
    QTextDocument* m_document = nullptr;  // the document the frames belong to
    QVector<Frame> m_frames;
};

#endif // QFRAMEDTEXTATTRIBUTE_H
