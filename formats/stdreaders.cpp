// The standard reader list. It names the reader records of this library,
// so it lives here: in the image core it would be an upward reference that
// a static link cannot resolve.
#include "imgreader.h"

int PloadStandardReaders()
{
    const IRInterface* std[] = {&IRInterfaceTIFF, &IRInterfaceJPEG, &IRInterfaceRad,
                                &IRInterfaceEXR, &IRInterfaceBMP};
    int ok = 1;
    for (const IRInterface* ri : std)
        if (PaddIReaderI(ri) < 0)
            ok = 0;
    return ok;
}
