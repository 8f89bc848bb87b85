// Test support: what a piece of code wrote to the standard output and error streams.
#ifndef CAPTURED_OUTPUT_H
#define CAPTURED_OUTPUT_H

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

struct captured_output {
	std::string out;
	std::string err;
};

template <typename Action>
captured_output
CaptureOutput(Action action)
{
	fflush(nullptr);
	testing::internal::CaptureStdout();
	testing::internal::CaptureStderr();
	action();
	fflush(nullptr);
	captured_output result;
	result.out = testing::internal::GetCapturedStdout();
	result.err = testing::internal::GetCapturedStderr();
	return result;
}

#endif // CAPTURED_OUTPUT_H
