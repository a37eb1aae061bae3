#ifndef KTCLICKLABEL_H
#define KTCLICKLABEL_H

#include <QLabel>

// A label that reports a mouse press as clicked() with the label's centre.
class KTClickLabel : public QLabel
{
    Q_OBJECT
public:
    explicit KTClickLabel(QWidget* parent = nullptr);
    ~KTClickLabel() override;

signals:
    void clicked(QPoint pt);

protected:
    void mousePressEvent(QMouseEvent* ev) override;
};

#endif // KTCLICKLABEL_H
