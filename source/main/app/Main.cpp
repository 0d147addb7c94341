// The Norvale executable: the whole program is the start in App.cpp.
#include "main/app/App.h"

int main(int argc, char** argv)
{
    return NorvaleMain(argc, argv);
}
