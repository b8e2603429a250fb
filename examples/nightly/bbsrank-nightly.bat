@"%~dp0bbsrank-nightly.exe" %*
