#pragma once
// The script editor window.
