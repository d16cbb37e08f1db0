// RenderParams and the select helpers, line for line as a key's generated text declares them,
// so that the libraries and the text agree when they are linked.
uint select_uint(bool cond, uint val1, uint val2) {
    return select(cond, val1, val2);
}
int select_int(bool cond, int val1, int val2) {
    return select(cond, val1, val2);
}
 typedef uint RenderFlags;
    struct RenderParams {
        uint ccL;
        uint ccH;
        uint omL;
        uint omH;
        RenderFlags flags;
    };
