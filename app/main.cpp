#include "app/kelvaro.h"

int main(int argc, char** argv)
{
    return kelvaroMain(argc, argv);
}
