#ifndef QLINENUMBERAREA_H
#define QLINENUMBERAREA_H

#include <QWidget>

class QCodeEditor;
class QSyntaxStyle;

// The code editor's gutter: line numbers, breakpoint circles and the bar of
// the line where the halted target stands.
class QLineNumberArea : public QWidget
{
    Q_OBJECT
public:
    explicit QLineNumberArea(QCodeEditor* editor);
    ~QLineNumberArea() override;

    QSize sizeHint() const override;

    void setSyntaxStyle(QSyntaxStyle* style);
    QSyntaxStyle* syntaxStyle() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QSyntaxStyle* m_syntaxStyle;
    QCodeEditor* codeEditor;
};

#endif // QLINENUMBERAREA_H
