#include "startup.h"

int main() { return kestrova::run_app(); }
