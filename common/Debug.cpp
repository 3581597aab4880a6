/*
 * Formats the variadic arguments into a stack buffer with vsnprintf and writes them to standard
 * output.
 */
#include "Debug.h"

#include <cstdarg>
#include <cstdio>

void DebugPrint(const char* format, ...) {
    char buffer[10000];
    va_list args;
    va_start(args, format);
    vsnprintf(buffer, sizeof(buffer), format, args);
    va_end(args);
    fputs(buffer, stdout);
}
