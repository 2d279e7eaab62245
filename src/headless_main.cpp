#include "lib/headless_app.hpp"

int main() { return lumivex::run_headless(); }
