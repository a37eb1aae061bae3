#ifndef PROJECTRECORDS_H
#define PROJECTRECORDS_H

// The records of the debug information that the project holds.
#include "debugrecords.h"
#include "variablerecord.h"

#endif // PROJECTRECORDS_H
