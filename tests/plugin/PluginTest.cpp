// The Corvane2k add-on as a host sees it: loaded from Corvane2k-sim.so with dlopen, created
// through the entry point and used through the TunecastAddOn interface. The simulated card
// inside the plug-in is chosen with SAA713X_SIM_CARD and observed through SAA713X_SIM_TRACE.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <stdlib.h>

#include <cmath>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "addon/TunecastAddOn.h"
#include "tests/shared_helpers/CapturedOutput.h"
#include "tests/shared_helpers/Program.h"
#include "tests/shared_helpers/TableRow.h"

using ::testing::ElementsAre;
using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

namespace {

// A card whose chip is not one of the supported SAA713x devices.
const char* const kUnsupportedChipCard = "pci 1131:7146\n";
// A supported chip whose register window cannot be mapped.
const char* const kUnmappableCard = "pci 1131:7134\ni2c 0xC2 tuner 0x46\nfault map\n";


bool
StartsWith(const std::string& line, const char* prefix)
{
	return line.rfind(prefix, 0) == 0;
}


class Corvane2kSimTest : public ::testing::Test {
protected:
	static void
	SetUpTestSuite()
	{
		sImage = dlopen(CORVANE2K_SIM_PATH, RTLD_NOW | RTLD_LOCAL);
		ASSERT_NE(sImage, nullptr) << dlerror();
		sInstantiate = reinterpret_cast<instantiate_tunecast_addon_func>(
			dlsym(sImage, kTunecastAddOnEntryPoint));
		ASSERT_NE(sInstantiate, nullptr) << dlerror();
	}

	void
	SetUp() override
	{
		ASSERT_NE(sInstantiate, nullptr);
	}

	// Every test's add-on is gone by now, so its trace is complete.
	void
	TearDown() override
	{
		EXPECT_THAT(LinesStartingWith("mmio ", " BAD"), IsEmpty());
	}

	// Creates an add-on through the entry point on the built-in default card, or on the card
	// that description describes. Each add-on opens the simulated device once, and the
	// simulation reads the environment at that open.
	std::unique_ptr<TunecastAddOn>
	Create(const char* description = nullptr)
	{
		std::string card;
		if (description != nullptr) {
			fCard.reset(new TemporaryFile(description));
			card = fCard->Path();
		}
		setenv("SAA713X_SIM_CARD", card.c_str(), 1);
		setenv("SAA713X_SIM_TRACE", fTrace.Path().c_str(), 1);
		std::unique_ptr<TunecastAddOn> addOn(sInstantiate(0));
		unsetenv("SAA713X_SIM_CARD");
		unsetenv("SAA713X_SIM_TRACE");
		return addOn;
	}

	// The trace lines that start with prefix and, if given, contain part.
	std::vector<std::string>
	LinesStartingWith(const char* prefix, const char* part = "") const
	{
		std::vector<std::string> lines;
		for (const std::string& line : fTrace.Lines()) {
			if (StartsWith(line, prefix) && line.find(part) != std::string::npos)
				lines.push_back(line);
		}
		return lines;
	}

	std::vector<std::string>
	TunerCommands() const
	{
		return LinesStartingWith("i2c 0xC2 write ");
	}

	static void* sImage;
	static instantiate_tunecast_addon_func sInstantiate;

	std::unique_ptr<TemporaryFile> fCard;
	TemporaryFile fTrace;
};

void* Corvane2kSimTest::sImage = nullptr;
instantiate_tunecast_addon_func Corvane2kSimTest::sInstantiate = nullptr;


TEST_F(Corvane2kSimTest, InitialisesOnTheDefaultCardAndReleasesItWhenDeleted)
{
	int32_t initCheck = -1;
	captured_output output = CaptureOutput([&] {
		std::unique_ptr<TunecastAddOn> addOn = Create();
		ASSERT_NE(addOn, nullptr);
		initCheck = addOn->InitCheck();
	});

	EXPECT_EQ(initCheck, 0);
	EXPECT_THAT(output.err, EndsWith("<<< PCIDriver Unmapped Memory: SAA713x_Registers.\n"
									 "<<< PCIDriver closed.\n"));
}


TEST_F(Corvane2kSimTest, OpenAsksWhetherTheChipIsSupported)
{
	std::unique_ptr<TunecastAddOn> addOn = Create();
	EXPECT_FALSE(addOn->IsOpened());
	addOn->Open();
	EXPECT_TRUE(addOn->IsOpened());
	addOn->Close();
	EXPECT_TRUE(addOn->IsOpened());
}


TEST_F(Corvane2kSimTest, SetFrequencyTunesInSinglePrecision)
{
	std::unique_ptr<TunecastAddOn> addOn = Create();
	EXPECT_EQ(addOn->GetFrequency(), 0.0f);

	addOn->SetFrequency(101.7);
	EXPECT_EQ(static_cast<double>(addOn->GetFrequency()), 101.69999694824219);
	addOn.reset();

	// N = trunc((101.69999694824219 + 41.2) * 16) = 2286 = 0x08EE.
	EXPECT_THAT(TunerCommands(), ElementsAre("i2c 0xC2 write 08 EE 8E A5"));
}


TEST_F(Corvane2kSimTest, SetFrequencyOutOfRangeStillTunesAndRecords)
{
	std::unique_ptr<TunecastAddOn> addOn = Create();
	captured_output output = CaptureOutput([&] { addOn->SetFrequency(80.0); });
	EXPECT_THAT(output.err,
				HasSubstr("Radio frequency out of range\n"
						  "Must be 85 < freq < 108 [Mhz]. Passed in value was: 80000000.000000\n"));
	EXPECT_EQ(addOn->GetFrequency(), 80.0f);
	addOn.reset();

	// N = trunc((80 + 41.2) * 16) = 1939 = 0x0793.
	EXPECT_THAT(TunerCommands(), ElementsAre("i2c 0xC2 write 07 93 8E A5"));
}


// A host may pass any double: one beyond the float range is recorded as an infinity of its
// sign, reported as out of range and sent to no tuner.
TEST_F(Corvane2kSimTest, SetFrequencyBeyondSinglePrecisionRecordsAnInfinity)
{
	std::unique_ptr<TunecastAddOn> addOn = Create();
	for (double megahertz : {1e300, -1e300}) {
		SCOPED_TRACE(megahertz);
		captured_output output = CaptureOutput([&] { addOn->SetFrequency(megahertz); });
		EXPECT_THAT(output.err, HasSubstr(megahertz > 0 ? "Passed in value was: inf\n"
														: "Passed in value was: -inf\n"));
		EXPECT_EQ(addOn->GetFrequency(), std::copysign(INFINITY, megahertz));
	}
	addOn.reset();

	EXPECT_THAT(TunerCommands(), IsEmpty());
}


TEST_F(Corvane2kSimTest, FixedAnswersWhateverWasCalledBefore)
{
	for (const char* description : {static_cast<const char*>(nullptr), kUnsupportedChipCard}) {
		SCOPED_TRACE(description != nullptr ? description : "default card");
		std::unique_ptr<TunecastAddOn> addOn = Create(description);
		for (int round = 0; round < 2; round++) {
			EXPECT_STREQ(addOn->Version(), "Corvane 2000 FM v1.0, by the saa713x project");
			EXPECT_STREQ(addOn->Name(), "Corvane 2k FM");
			EXPECT_EQ(addOn->GetCapabilities(), 0xC1u);
			EXPECT_TRUE(addOn->IsMuted());
			EXPECT_EQ(addOn->GetVolume(), 0u);
			EXPECT_TRUE(addOn->IsSignalStereo());

			addOn->Mute(false);
			addOn->SetVolume(50);
			addOn->Open();
			addOn->SetFrequency(98.5);
			addOn->IsSignalSet();
			addOn->Close();
		}
	}
}


struct signal_case : table_row {
	const char* description;
	bool signal;
};


class Corvane2kSignalTest : public Corvane2kSimTest,
							public ::testing::WithParamInterface<signal_case> {};


TEST_P(Corvane2kSignalTest, IsSignalSetFollowsTunerStatusBit6)
{
	std::unique_ptr<TunecastAddOn> addOn = Create(GetParam().description);
	ASSERT_EQ(addOn->InitCheck(), 0);
	EXPECT_EQ(addOn->IsSignalSet(), GetParam().signal);
}


INSTANTIATE_TEST_SUITE_P(
	TunerStatus, Corvane2kSignalTest,
	::testing::Values(signal_case{"Bit6Set", "pci 1131:7134\ni2c 0xC2 tuner 0x46\n", true},
					  signal_case{"Bit6Only", "pci 1131:7134\ni2c 0xC2 tuner 0x40\n", true},
					  signal_case{"Bit6Clear", "pci 1131:7134\ni2c 0xC2 tuner 0x86\n", false},
					  signal_case{"NoTunerAnswers", "pci 1131:7134\n", false}),
	RowName());


struct uninitialised_case : table_row {
	const char* description;
	bool opened;
};


class Corvane2kUninitialisedTest : public Corvane2kSimTest,
								   public ::testing::WithParamInterface<uninitialised_case> {};


// A card that did not initialise has no components: tuning only records the frequency, the
// signal is absent, and nothing reaches the chip. Open() still reads the chip's identity.
TEST_P(Corvane2kUninitialisedTest, RecordsTheFrequencyWithoutReachingTheChip)
{
	std::unique_ptr<TunecastAddOn> addOn = Create(GetParam().description);
	EXPECT_EQ(addOn->InitCheck(), -1);

	addOn->SetFrequency(101.7);
	EXPECT_EQ(addOn->GetFrequency(), 101.7f);
	EXPECT_FALSE(addOn->IsSignalSet());
	addOn->Open();
	EXPECT_EQ(addOn->IsOpened(), GetParam().opened);
	addOn.reset();

	EXPECT_THAT(LinesStartingWith("mmio "), IsEmpty());
	EXPECT_THAT(LinesStartingWith("i2c "), IsEmpty());
}


INSTANTIATE_TEST_SUITE_P(
	Cards, Corvane2kUninitialisedTest,
	::testing::Values(uninitialised_case{"UnsupportedChip", kUnsupportedChipCard, false},
					  uninitialised_case{"WindowNotMapped", kUnmappableCard, true}),
	RowName());

} // namespace
