#pragma once
// The serve row of the net benchmark: quelvo-cli serve's answer for a cached room against
// a bare Winsock server that answers a fixed 302, measured in the same run.
namespace quelvo::bench {

// Prints one line beginning "serve" and ending "median ratio R"; false when an answer
// was wrong.
bool RunServeBench(int requests, int clients);

}  // namespace quelvo::bench
