#include "chip/SimCardSource.h"

#include <cstdio>
#include <cstdlib>

#include "chip/SimCard.h"
#include "chip/SimInternal.h"
#include "chip/SimTrace.h"
#include "platform/FormattedText.h"

namespace {

const char* const kCardVariable = "SAA713X_SIM_CARD";
const char* const kTraceVariable = "SAA713X_SIM_TRACE";


const char*
Environment(const char* name)
{
	const char* value = getenv(name);
	return value != nullptr && value[0] != '\0' ? value : nullptr;
}

} // namespace


std::unique_ptr<SAA713xSimCard>
SAA713xSimCardSource::MakeCard()
{
	const char* path = Environment(kCardVariable);
	std::unique_ptr<SAA713xSimCard> card = ParseCard(path);
	if (card == nullptr)
		return nullptr;
	if (fPrepare != nullptr)
		fPrepare(*card);
	card->Log().SetTrace(TraceWriter(path));
	return card;
}


const SAA713xSimCardSource::description_file&
SAA713xSimCardSource::ReadDescription(const char* path)
{
	if (fDescription != nullptr && fDescription->path == path)
		return *fDescription;
	fDescription.reset(new description_file{path, false, std::string(), {}});
	std::string error;
	fDescription->readable =
		SimReadDescription(path, &fDescription->text, &fDescription->info, &error);
	if (!fDescription->readable)
		fprintf(stderr, "%s: %s\n", kCardVariable, EscapedText(error).c_str());
	return *fDescription;
}


// A card parsed from the description, or null; a bad line is reported at the first card.
std::unique_ptr<SAA713xSimCard>
SAA713xSimCardSource::ParseCard(const char* path)
{
	if (path == nullptr)
		return SAA713xSimCard::CreateDefault();
	const description_file& file = ReadDescription(path);
	if (!file.readable)
		return nullptr;
	std::string error;
	std::unique_ptr<SAA713xSimCard> card = SAA713xSimCard::Parse(file.text, path, &error);
	if (card == nullptr) {
		fprintf(stderr, "%s: %s\n", kCardVariable, EscapedText(error).c_str());
		fDescription->readable = false;
	}
	return card;
}


// The trace writer for the file SAA713X_SIM_TRACE names, opened at the first card made while
// it named it; null when none is named or it cannot be used (reported then).
std::shared_ptr<SAA713xSimTrace>
SAA713xSimCardSource::TraceWriter(const char* cardPath)
{
	const char* path = Environment(kTraceVariable);
	if (path == nullptr)
		return nullptr;
	if (path == fTracePath)
		return fTrace;
	fTracePath = path;
	const struct stat* card =
		cardPath != nullptr && fDescription != nullptr ? &fDescription->info : nullptr;
	std::string reason;
	fTrace = SAA713xSimTrace::Open(path, card, &reason);
	if (fTrace == nullptr)
		fprintf(stderr, "%s: cannot open %s (%s)\n", kTraceVariable, EscapedText(path).c_str(),
				reason.c_str());
	return fTrace;
}
