// Stands in for the application until its window exists.
#include <cstdio>

int main()
{
    std::puts("Brevantoria: the libraries are built; the application window is "
              "not there yet.");
    return 0;
}
