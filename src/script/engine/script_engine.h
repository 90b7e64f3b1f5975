#pragma once
// The interpreter of the Pascal dialect that user scripts are written in.
