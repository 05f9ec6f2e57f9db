// Why an action failed, as the messages said on its thread tell it: the
// capture the windows and the catalog's sync use while the action runs.
#ifndef BV_DMESSAGECAPTURE_H
#define BV_DMESSAGECAPTURE_H

#include <string>

#include "dmessage.h"

// The error messages said on this thread while it lives; captures nest,
// and every message goes on to the capture outside.
class DMessageWorst : public DMessageListener {
public:
    DMessageWorst();
    ~DMessageWorst();
    DMessageWorst(const DMessageWorst&) = delete;
    DMessageWorst& operator=(const DMessageWorst&) = delete;

    // The first message of the most severe class heard, "" when none.
    const std::string& Worst() const { return worst; }
    void Heard(int cls, const char* message) override;

private:
    DMessageListener* outer;
    int worstClass = DMCwarning;
    std::string worst;
};

#endif
