// Where cards come from outside tests: the simulated driver makes one for each open, the device
// server one at its start and at each restart. A card is made anew from the card description
// that SAA713X_SIM_CARD names (the built-in default card when it names none) and writes to the
// trace file that SAA713X_SIM_TRACE names. The description file is read once, at the first card
// made from it, and the trace file opened once.
#ifndef SIM_CARD_SOURCE_H
#define SIM_CARD_SOURCE_H

#include <sys/stat.h>

#include <functional>
#include <memory>
#include <string>

class SAA713xSimCard;
class SAA713xSimTrace;

class SAA713xSimCardSource {
public:
	// What a user of the cards does to each before its trace is set (a kernel stand-in keeps
	// the device its selection names).
	typedef std::function<void(SAA713xSimCard&)> card_preparer;

	explicit SAA713xSimCardSource(card_preparer prepare = nullptr) : fPrepare(std::move(prepare)) {}
	SAA713xSimCardSource(const SAA713xSimCardSource&) = delete;
	SAA713xSimCardSource& operator=(const SAA713xSimCardSource&) = delete;

	// A card in its starting state, or null when the description cannot be used (said on
	// the standard error stream once). One caller at a time.
	std::unique_ptr<SAA713xSimCard> MakeCard();
	// The trace writer the cards made here write to, or null.
	std::shared_ptr<SAA713xSimTrace>
	Trace() const
	{
		return fTrace;
	}

private:
	// The description file as read at the first card made from it: its text and identity,
	// or not readable.
	struct description_file {
		std::string path;
		bool readable;
		std::string text;
		struct stat info;
	};

	const description_file& ReadDescription(const char* path);
	std::unique_ptr<SAA713xSimCard> ParseCard(const char* path);
	std::shared_ptr<SAA713xSimTrace> TraceWriter(const char* cardPath);

	card_preparer fPrepare;
	std::unique_ptr<description_file> fDescription;
	// The trace writer that every card made here shares.
	std::string fTracePath;
	std::shared_ptr<SAA713xSimTrace> fTrace;
};

#endif // SIM_CARD_SOURCE_H
