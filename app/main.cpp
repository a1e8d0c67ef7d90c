/*
 * Hands the whole run to runApplication and returns its exit code.
 */
#include "app/App.h"

int main() { return runApplication(); }
