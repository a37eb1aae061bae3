#include "ktclicklabel.h"

KTClickLabel::KTClickLabel(QWidget* parent) : QLabel(parent) {}

KTClickLabel::~KTClickLabel() = default;

void KTClickLabel::mousePressEvent(QMouseEvent*)
{
    // The press ends here, whichever button; the label's centre is reported.
    emit clicked(QPoint((width() - 1) / 2, (height() - 1) / 2));
}
