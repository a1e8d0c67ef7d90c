#pragma once
// Turns a pending OpenAL error into one log line.

// Reads alGetError; when it holds an error, logs
// "ERROR: OpenAL <error text> in <call>\n" and returns true. Needs a current
// context.
bool reportALError(const char* call);
