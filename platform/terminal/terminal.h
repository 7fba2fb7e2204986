#pragma once
// Whether the program's standard output or error goes to a terminal, so
// that a command-line tool draws progress there and writes plain lines into
// files and pipes.

namespace quva {

enum class Ausgabe { Stdout, Stderr };

bool ist_terminal(Ausgabe ausgabe);

}  // namespace quva
