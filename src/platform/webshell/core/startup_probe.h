// What start-up measurements watch for, kept out of the shell's own logic: the benchmarks
// set WEBSHELL_REPORT_FIRST_MESSAGE and wait for the line it turns on. Nothing else reads it.
#pragma once

namespace webshell {

// Prints "webshell: first page message" once per process, at the first message a page
// posts, when WEBSHELL_REPORT_FIRST_MESSAGE is set; does nothing otherwise.
void note_page_message();

} // namespace webshell
