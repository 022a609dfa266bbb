/* Coprocessor-0 registers the demo kernel reads at entry (all select 0), named for
   its assembly. */
#ifndef SELVANE_DEMO_KERNEL_CP0_H
#define SELVANE_DEMO_KERNEL_CP0_H

#define KERNEL_CP0_COUNT $9
#define KERNEL_CP0_COMPARE $11
#define KERNEL_CP0_STATUS $12
#define KERNEL_CP0_CAUSE $13
#define KERNEL_CP0_CONFIG $16
#define KERNEL_CP0_WATCHLO $18
#define KERNEL_CP0_WATCHHI $19

#endif
