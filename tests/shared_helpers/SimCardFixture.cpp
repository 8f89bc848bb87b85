// A simulated card made active for the length of a test, in virtual time.
#include "tests/shared_helpers/SimCardFixture.h"


SimCardSession::SimCardSession() : fCard(SAA713xSimCard::CreateDefault()), fAllowBadAccesses(false)
{
	Activate();
}


SimCardSession::SimCardSession(std::unique_ptr<SAA713xSimCard> card)
	: fCard(std::move(card)), fAllowBadAccesses(false)
{
	Activate();
}


SimCardSession::~SimCardSession()
{
	// The activation ends while fCard still exists, and the log is read only after that, so
	// nothing can be added to it once it is checked.
	fActivation.End();
	ReportBadAccesses();
}


void
SimCardSession::ReportBadAccesses()
{
	if (fAllowBadAccesses)
		return;
	for (const sim_register_access& access : fCard->Log().BadAccesses()) {
		ADD_FAILURE() << "bad register access: " << (access.write ? "write" : "read") << " of "
					  << access.width << " bits at offset 0x" << std::hex << access.offset
					  << ", value 0x" << access.value;
	}
}


void
SimCardSession::UseDescription(const std::string& text)
{
	std::string error;
	// Parsed into a local first, so that a bad text leaves the current card, its log and its
	// activation untouched.
	std::unique_ptr<SAA713xSimCard> card = SAA713xSimCard::Parse(text, "test", &error);
	if (card == nullptr) {
		ADD_FAILURE() << "card description: " << error;
		return;
	}
	fActivation.End();
	// The old card's log is destroyed with it by the assignment below, so its bad accesses have to
	// be reported now.
	ReportBadAccesses();
	fCard = std::move(card);
	Activate();
}


void
SimCardSession::Activate()
{
	fCard->SetVirtualTime(true);
	fCard->KeepLog();
	fActivation = SAA713xSimDriver::ActivateDefault(*fCard);
}
