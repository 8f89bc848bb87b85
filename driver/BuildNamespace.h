// The two builds of the driver client and the card library define classes of the same names
// with different members. Each build declares everything in a namespace of its own, so that
// no name of one build can stand for the other's, and defines, in each library, a symbol of
// the same name in both builds: a program that takes objects of both fails to link with a
// second definition of it instead of running on two layouts of one class.
#ifndef SAA713X_BUILD_NAMESPACE_H
#define SAA713X_BUILD_NAMESPACE_H

#ifndef SAA713X_ADDON_BUILD
#define SAA713X_BUILD_NAMESPACE_BEGIN inline namespace tool_build {
#define SAA713X_BUILD_NAME "tool"
#else
#define SAA713X_BUILD_NAMESPACE_BEGIN inline namespace addon_build {
#define SAA713X_BUILD_NAME "add-on"
#endif
#define SAA713X_BUILD_NAMESPACE_END }

// The build a library was compiled as, defined once in each: by the driver client's build
// file and by the card core's build file.
extern "C" const char saa713x_driver_build[];
extern "C" const char saa713x_card_build[];

#endif // SAA713X_BUILD_NAMESPACE_H
