#include "check.hpp"
int main() { return check::finish("test_timefunc"); }
