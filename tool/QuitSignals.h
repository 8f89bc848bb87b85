// The signals that end cardtool's remote-control test as Enter does: SIGINT, SIGTERM and
// SIGHUP. While the card lives they are held on the main thread, so that no register
// sequence is cut in the middle; only the key-wait thread takes them, and its blocking read
// wakes up.
#ifndef QUIT_SIGNALS_H
#define QUIT_SIGNALS_H

typedef void (*quit_handler)(int signal);

// On the main thread, before the card is created: installs handler for the three signals
// (without SA_RESTART) and holds them back on this thread and on the threads it starts. A
// signal that the program was started with ignored stays ignored.
void HoldQuitSignals(quit_handler handler);

// On the key-wait thread: lets the three signals arrive there.
void AcceptQuitSignals();

// On the main thread, after the card is destroyed: gives the three signals their default
// action again and lets them through, so that one held back meanwhile ends the program now.
void ReleaseQuitSignals();

#endif // QUIT_SIGNALS_H
