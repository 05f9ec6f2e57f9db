// A program that calls only the standard reader list and the registry,
// linked the way the application is: it fails to link if the list refers
// to a library that comes later on the link line.
#include "imgreader.h"
#include "pimage.h"

#include <cstdio>

int main(int argc, char** argv)
{
    if (!PloadStandardReaders()) {
        std::fprintf(stderr, "standard readers not registered\n");
        return 1;
    }
    int failures = 0;
    for (int i = 1; i < argc; i++) {
        _ImgReader* ir = PopenImageF(argv[i], 0, nullptr);
        if (ir == nullptr) {
            std::fprintf(stderr, "cannot open %s\n", argv[i]);
            failures++;
            continue;
        }
        _ImgStruct im = {ir->xres, ir->yres, &ICS_sRGB, 0, nullptr, nullptr};
        if (!PnewImage(&im, 0) || !PrenderImageR(&im, ir, 0)) {
            std::fprintf(stderr, "cannot read %s\n", argv[i]);
            failures++;
        }
        PfreeImage(&im);
        ir->ri->close(ir);
    }
    return failures ? 1 : 0;
}
