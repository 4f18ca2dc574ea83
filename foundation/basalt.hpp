// Basalt: the whole public interface of the foundation library in one include.
#pragma once
