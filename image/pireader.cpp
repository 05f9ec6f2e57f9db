// The standard reader list. Kept alone so that only programs calling it
// need the format library, which defines the reader records.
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
