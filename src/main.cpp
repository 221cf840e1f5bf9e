#include "lib.hpp"

int main(int argc, char** argv) { return tollimerra::run(argc, argv); }
