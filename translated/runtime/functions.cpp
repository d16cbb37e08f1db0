// The console-OS routines that the runtime core provides in place of the game's
// own code, at the console addresses where the game calls them.
#include "functions.h"
#include "kalvo/memory.h"
#include "kalvo/pi_entry_points.h"
#include "os/entry_points.h"

namespace game {

namespace {
using namespace kalvo;
using namespace vornic;
// Rows run in ascending console address, so put a new one in its place by address. The rows
// interleave with those of the sdk table, but no address is in both: 0x002A0140 and 0x002A0170 are
// neighbours here, while 0x002A0150 between them is __osGetFpcCsr in the sdk area. A gap between
// two rows therefore doesn't show that the address is free, and both tables need a look before one
// is added. The unnamed namespace keeps g_rows local to this file, which lets the sdk table use
// the same name without a clash.
const FunctionRow g_rows[] = {
    GAME_ROW(0x0029A718, osAiSetFrequency_kalvo, 0),
    GAME_ROW(0x0029A8D8, osContStartQuery_kalvo, 0),
    GAME_ROW(0x0029A960, osContGetQuery_kalvo, 0),
    GAME_ROW(0x0029A980, osContStartReadData_kalvo, 0),
    GAME_ROW(0x0029AA14, osContGetReadData_kalvo, 0),
    GAME_ROW(0x0029ACA0, osContInit_kalvo, 0),
    GAME_ROW(0x0029AFB0, osDpSetNextBuffer_kalvo, 0),
    GAME_ROW(0x0029B068, osMotorStop_kalvo, 0),
    GAME_ROW(0x0029B22C, osMotorStart_kalvo, 0),
    GAME_ROW(0x0029B3F0, osMotorInit_kalvo, 0),
    GAME_ROW(0x0029C460, osSpTaskLoad_kalvo, 0),
    GAME_ROW(0x0029C6A8, task_table_noop_kalvo, 0),
    GAME_ROW(0x0029C6F0, osSpTaskYield_kalvo, 0),
    GAME_ROW(0x0029C710, osSpTaskYielded_kalvo, 0),
    GAME_ROW(0x0029C778, osViBlack_kalvo, 0),
    GAME_ROW(0x0029C8D8, osViGetCurrentFramebuffer_kalvo, 0),
    GAME_ROW(0x0029C910, osCreateViManager_kalvo, 0),
    GAME_ROW(0x0029CC10, osViSetEvent_kalvo, 0),
    GAME_ROW(0x0029CC68, osViSetMode_kalvo, 0),
    GAME_ROW(0x0029CCB8, osViSetSpecialFeatures_kalvo, 0),
    GAME_ROW(0x0029CE20, osViSetYScale_kalvo, 0),
    GAME_ROW(0x0029CE68, osViSwapBuffer_kalvo, 0),
    GAME_ROW(0x0029D1F8, osCreateMesgQueue_kalvo, 0),
    GAME_ROW(0x0029D220, osCreateThread_kalvo, 0),
    GAME_ROW(0x0029D308, osGetMemSize_kalvo, 0),
    GAME_ROW(0x0029D358, osGetThreadPri_kalvo, 0),
    GAME_ROW(0x0029D378, osGetTime_kalvo, 0),
    GAME_ROW(0x0029D3F8, osInitialize_kalvo, 0),
    GAME_ROW(0x0029D7B0, osJamMesg_kalvo, 0),
    GAME_ROW(0x0029D8E8, osRecvMesg_kalvo, 0),
    GAME_ROW(0x0029DA10, osSendMesg_kalvo, 0),
    GAME_ROW(0x0029DBA0, osSetThreadPri_kalvo, 0),
    GAME_ROW(0x0029DC68, osSetTimer_kalvo, 0),
    GAME_ROW(0x0029DCF8, osStartThread_kalvo, 0),
    GAME_ROW(0x0029E150, osVirtualToPhysical_kalvo, 0),
    GAME_ROW(0x0029F608, pi_noop_kalvo, 0),
    GAME_ROW(0x0029F780, osCartRomInit_kalvo, 0),
    GAME_ROW(0x0029FF98, osDestroyThread_kalvo, 0),
    GAME_ROW(0x002A0140, osGetCount_kalvo, 0),
    GAME_ROW(0x002A0170, __osDisableInt_kalvo, 0),
    GAME_ROW(0x002A0190, __osRestoreInt_kalvo, 0),
    GAME_ROW(0x002A01B0, osInvalDCache_kalvo, 0),
    GAME_ROW(0x002A0248, osInvalICache_kalvo, 0),
    GAME_ROW(0x002A0388, __osSetFpcCsr_kalvo, 0),
    GAME_ROW(0x002A0398, osSetIntMask_kalvo, 0),
    GAME_ROW(0x002A0498, osWritebackDCache_kalvo, 0),
    GAME_ROW(0x002A0500, osWritebackDCacheAll_kalvo, 0),
};
}  // namespace

// The span points straight at the static table, so nothing is copied and the view stays valid for
// as long as the program runs. Its length comes from the array type, so adding or removing a row
// needs no count changed here.
std::span<const FunctionRow> runtime_functions() { return g_rows; }

}  // namespace game
