// The character buffer of text input: characters typed into the window wait here until text
// input takes them. Control codes that mean nothing to a text field are dropped on the way in.
#pragma once

namespace temlo {

// Empties the buffer (start-up), with its log lines.
void InitCharBuffer();
// Stores one typed character code: line feed becomes carriage return; control codes other than
// backspace (8), tab (9), CR (13), 1, 3, 16, 22, 24 and 27 are dropped.
void StoreCharInput(int code);
// The oldest stored code, taken out of the buffer; 0 when it is empty.
int TakeCharInput();

}  // namespace temlo
