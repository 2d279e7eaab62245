/*
 * Hands the whole program to lumivex::run; main then returns zero.
 */
#include "lib/desktop_run.hpp"

int main() { lumivex::run(); }
