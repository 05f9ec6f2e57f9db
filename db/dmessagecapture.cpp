/*
 * Installs a listener for its lifetime, then restores the previous one.
 */
#include "dmessagecapture.h"

DMessageWorst::DMessageWorst() : outer(dmessage_listen(this)) {}

DMessageWorst::~DMessageWorst()
{
    dmessage_listen(outer);
}

void DMessageWorst::Heard(int cls, const char* message)
{
    // Lower is more severe: plain warnings never count, ties keep the first.
    if (cls < worstClass && message) {
        worstClass = cls;
        worst = message;
    }
    if (outer)
        outer->Heard(cls, message);
}
