// The two halves of a program that takes a card of each build. It must not link: the build
// test expects the second definition of a library's build symbol.
#ifndef MIXED_PARTS_H
#define MIXED_PARTS_H

bool ToolCardInitialised();
bool AddOnCardInitialised();

#endif // MIXED_PARTS_H
