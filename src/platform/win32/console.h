// The program's start on Windows: its arguments, its standard streams, the console it
// prints to and the main thread's COM apartment.
#pragma once

#include <string>
#include <vector>

namespace platform::win32 {

// The command line's arguments in UTF-8, the program's name first.
std::vector<std::string> utf8_arguments();

// Standard output and error. main.exe is a GUI-subsystem program: started from
// Explorer it opens no console. Streams it was given (a pipe, a file, the console of a
// console program that started it) stay where they lead; streams it was not given go
// to the console of the process that started it when that has one (cmd, PowerShell).
// Bytes pass through unchanged (no CR before LF) and a console shows them as UTF-8
// until restore_console() puts its code page back as it was.
void prepare_standard_streams();
void restore_console();

// Whether standard error leads anywhere (a console, a file or a pipe).
bool has_standard_error();

// Makes the calling thread (the main thread, when it becomes the window thread) a
// single-threaded COM apartment for the life of the process, before anything touches
// COM: WebView2 runs only there. Throws std::runtime_error when COM refuses (the thread
// is in the multithreaded apartment already).
void enter_window_apartment();

}  // namespace platform::win32
