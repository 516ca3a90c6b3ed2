#pragma once
// Readers of the two services' answers: pure functions from an answer's text to the
// fields of a RoomResult. They make no request and touch no platform, so they build and
// are tested natively too; the resolvers (app/Resolvers.h) fetch and call them.
//
// Each reader fills the fields it reads and, when it finds no stream address, the
// result's failure (and, where the window shows one, its failure text). Fields a reader
// does not read are left as they are. None of them fails: any text is an answer.
#include "app/RoomResult.h"
#include "text/Text.h"

namespace quelvo::app {

// The Huya mobile room page, GBK text as the HTTP engine answers it. Sets name, streamer
// and the address line ("https://" and the cut, every "_2000" removed); found when the
// page held a clean address (RefuseUncleanAddress), else failure kNoAddress (code 0,
// no text) with the line "获取失败:未找到直播地址".
void ReadHuyaPage(TextView page, RoomResult& result);

// The Douyu room information answer, JSON in UTF-8 (the bytes as received). Sets name,
// streamer and popularity. Answers true when the room is live: the room player is to be
// asked next (ReadDouyuRoomPlayer) and no failure is set yet. Otherwise answers false with
// the failure set from the answer's "code" and "msg": code 70006 kUnknownRoom, code 70007
// kBanned, status 2 kOffline (each with its FailureLine), any other status kOffline and a
// missing status kNoAddress (both with the line "获取失败:未找到直播地址": the answer holds
// no address).
bool ReadDouyuRoomInfo(TextView answer, RoomResult& result);

// The Douyu room player answer, JSON in UTF-8 (\u escapes decoded). Sets the address to
// data.live_url; found when it holds "http" and is clean (RefuseUncleanAddress),
// else the failure text "获取失败:请联系作者" and failure kNoAddress with the answer's
// "error" and "msg".
// The qualities are the objects of data.multirates that hold a name and a whole-number
// rate, in their order (none when the answer has no such array).
void ReadDouyuRoomPlayer(TextView answer, RoomResult& result);

// A found address that is not a clean stream address (IsCleanStreamAddress) is not handed
// on: the result becomes kUncleanAddress, shown as "获取失败:直播地址过长" when the address
// is longer than kMaxStreamAddressBytes, else as "获取失败:直播地址无效". Nothing changes
// for a result without an address or with a clean one.
void RefuseUncleanAddress(RoomResult& result);

// The failure of a request that got no response: kUnreachable with the leading number of
// the text and the rest after its space. statusText is the engine's failure text ("711
// 发送请求失败!"); an empty text gives code 0 and no text.
RoomFailure UnreachableFailure(TextView statusText);

// The failure of a request: with answered false (no response arrived) UnreachableFailure;
// with answered true (a response whose status is outside 200-299, statusText "404 Not
// Found") kErrorStatus with the status number and its reason.
RoomFailure RequestFailure(TextView statusText, bool answered);

// True for a status text of a response that succeeded ("200 OK", "204 No Content").
bool SuccessStatus(TextView statusText);

}  // namespace quelvo::app
