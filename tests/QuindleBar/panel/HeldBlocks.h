#pragma once
// How many blocks the calling thread holds from the global operator new, which the panel's test
// program replaces with a counting one: a step done again and again shows what it leaves behind
// each time, to the block, whatever else the machine does meanwhile. Blocks another thread takes
// or gives back are not counted.
//
//   const long before = test::heldBlocks();
//   for (int i = 0; i < rounds; ++i) view.refresh(other(i));
//   EXPECT_LT(test::heldBlocks() - before, rounds);

namespace quindle::test {

long heldBlocks();

}  // namespace quindle::test
