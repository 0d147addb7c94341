// roz.ero: the uploader (see Uploader.h).
#include "standins/uploader/Uploader.h"

int main(int argc, char** argv)
{
    return uploader::Main(std::vector<std::string>(argv, argv + argc));
}
