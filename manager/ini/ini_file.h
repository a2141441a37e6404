#pragma once

namespace kestrune {

// INI files as the manager reads and writes them: each call opens the file by name (UTF-8,
// relative to the current directory or absolute), does its work and closes it again. Section and
// key names match without regard to the case of ASCII letters; the first match in the file wins.
// Memory is one 512-byte line buffer per call, whatever the size of the file.

// Copies the key's value into the buffer (at most size - 1 characters and a NUL), or the default
// when the file or the key is missing; a key with an empty value gives the empty string. Returns
// the length of the text in the buffer; 0, reading nothing, without a key or a buffer.
int IniGetString(const char* section, const char* key, const char* def, char* buffer, int size,
                 const char* file);
// The key's value as a number: hexadecimal when its second character is "x" or "X" ("0x1F" is
// 31), else decimal; conversion stops at the first character that is not a digit ("12abc" is 12,
// "abc" is 0). The default when the value is empty or missing.
long IniGetLong(const char* section, const char* key, long def, const char* file);

// Sets the key to the value, creating the file, the section or the key as needed; a null value
// deletes the key. A changed key keeps its place, a new key goes at the end of its section and a
// new section at the end of the file; every other line stays byte for byte. Writing the value
// already stored does not touch the file. The new content is written to a temporary file beside
// it (the name with its last character replaced by "~"), which then takes the file's place in one
// step. Returns 1 when done; 0, with the file as it was, when it cannot be written.
int IniPutString(const char* section, const char* key, const char* value, const char* file);
// IniPutString with the number in decimal.
int IniPutLong(const char* section, const char* key, long number, const char* file);

}  // namespace kestrune
