#ifndef PROJECTTEXT_H
#define PROJECTTEXT_H

#include <QString>

class KTProject;

// Reads project text (the Project pane's) into the project. A text with an
// error is refused and the project takes the settings of its file again,
// which the file keeps: read up to the error, the load address, the
// technology and the sources would stay half set. False when refused.
bool readProjectText(KTProject* project, const QString& text);

#endif // PROJECTTEXT_H
