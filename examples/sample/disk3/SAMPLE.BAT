@echo off
echo Sample Office
