#pragma once

// printf-style console output for status and error lines. Formats into a
// 10,000-byte buffer (longer text is cut there), writes it to standard output
// without adding a line end and without flushing.
void DebugPrint(const char* format, ...) __attribute__((format(printf, 1, 2)));
