// Stand-in for gi://Shell: the action modes the extension reads.
export default {
    ActionMode: {ALL: ~0},
};
