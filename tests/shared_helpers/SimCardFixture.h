// Test support for the simulated card: a fresh card made active for one test, in virtual
// time, and a failure of the test when the card saw a bad register access.
#ifndef SIM_CARD_FIXTURE_H
#define SIM_CARD_FIXTURE_H

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "chip/SimCard.h"
#include "kernel/sim/SimDriver.h"

// Makes a card active for its lifetime, with sleeps answered in virtual time and its log kept;
// whatever opens the device must be gone before the session ends. At the end it adds a test
// failure for every bad access the card saw, unless AllowBadAccesses was called.
class SimCardSession {
public:
	// The built-in default card.
	SimCardSession();
	// A card of its own (for example an empty one, built up by the test).
	explicit SimCardSession(std::unique_ptr<SAA713xSimCard> card);
	~SimCardSession();

	SAA713xSimCard&
	Card()
	{
		return *fCard;
	}
	// Replaces the card by one parsed from description text, before anything has opened
	// the device; a parse error fails the test and leaves the card in place.
	void UseDescription(const std::string& text);
	void
	AllowBadAccesses()
	{
		fAllowBadAccesses = true;
	}

private:
	void Activate();
	void ReportBadAccesses();

	std::unique_ptr<SAA713xSimCard> fCard;
	SAA713xSimActivation fActivation;
	bool fAllowBadAccesses;
};

// A fixture with a SimCardSession on the built-in default card.
class SimCardTest : public ::testing::Test {
protected:
	SAA713xSimCard&
	Card()
	{
		return fSession.Card();
	}
	void
	UseDescription(const std::string& text)
	{
		fSession.UseDescription(text);
	}
	void
	AllowBadAccesses()
	{
		fSession.AllowBadAccesses();
	}

private:
	SimCardSession fSession;
};

#endif // SIM_CARD_FIXTURE_H
